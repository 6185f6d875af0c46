#!/bin/sh
# feed_fifo.sh FIFO SOURCE COMMAND...: makes the named pipe FIFO, writes
# SOURCE into it in the background, and runs COMMAND (which reads FIFO).
fifo=$1 source=$2
shift 2
rm -f "$fifo"
mkfifo "$fifo"
cat "$source" > "$fifo" &
exec "$@"

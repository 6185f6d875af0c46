// Warnings about one input file: collected while the file is read and
// rendered, shown on standard error as "warning: FILE: text". With strict
// set, a warning refuses the file instead (quelix::Error).
#pragma once

#include <string>
#include <vector>

namespace quelix {

class Diagnostics {
  public:
    explicit Diagnostics(std::string file, bool strict = false)
        : file_(std::move(file)), strict_(strict) {}

    // Records a warning (a text already recorded is not repeated). Throws
    // quelix::Error when strict.
    void Warn(const std::string &text);

    const std::string &file() const { return file_; }
    bool strict() const { return strict_; }
    const std::vector<std::string> &warnings() const { return warnings_; }

    // "warning: FILE: text" for each warning, in the order they came.
    std::vector<std::string> Lines() const;

    // Prints Lines() to standard error, each prefixed with "quelix: ".
    void Print() const;

  private:
    std::string file_;
    bool strict_;
    std::vector<std::string> warnings_;
};

}  // namespace quelix

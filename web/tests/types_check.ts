// Compiled by tsc --noEmit (web_types): the declarations as a host uses them.
import QuelixMan, { type RenderedDicom } from '../quelixman.js';

export async function use(buffer: ArrayBuffer): Promise<number> {
  const quelix = await QuelixMan.load();
  const gray: Uint8Array = quelix.windowImage(new Int16Array(4), 2, 2, 40, 400);
  const rendered: RenderedDicom = await quelix.renderDicom(buffer, { frame: 'all', level: 40, width: 400 });
  const image = await quelix.openDicom(buffer);
  const frame = image.render(1, { level: 40, width: 400 }, true);
  image.close();
  return gray.length + rendered.pixels.length + frame.level + rendered.info.windows.length;
}

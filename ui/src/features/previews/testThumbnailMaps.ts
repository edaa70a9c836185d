// Pictures, keys and seeded maps for the thumbnail maps' tests.
import {
  createThumbnailMaps,
  thumbnailKey,
  type Picture,
  type ThumbnailMaps,
} from "./thumbnailMaps";

export const picture = (name: string): Picture => ({
  url: `data:image/jpeg;base64,${name}`,
  orientation: null,
});
export const keys = (map: ReadonlyMap<string, unknown>) => [...map.keys()].sort();

// "s1" and "s10" share a prefix, and a relative path may itself hold the other scan's id.
export const S1_A = thumbnailKey("s1", "a.jpg");
export const S1_B = thumbnailKey("s1", "deep/s10/b.jpg");
export const S10_A = thumbnailKey("s10", "a.jpg");
export const S2_A = thumbnailKey("s2", "a.jpg");

export function seeded(maps: ThumbnailMaps = createThumbnailMaps()) {
  maps.apply({
    pictures: [[S2_A, picture("s2a")]],
    previews: [[S2_A, picture("s2a-preview")]],
    misses: [S1_A, S1_B, S10_A],
    cloudFailures: [S1_A, S10_A],
  });
  return maps;
}

import { RowIcon } from "../../ui/RowIcon";
import { CloudPreviewIndicator } from "./CloudPreviewIndicator";
import type { CloudPreviewState } from "./cloudPreviews";
import type { Picture } from "./thumbnailMaps";
import { ThumbnailPicture } from "./ThumbnailPicture";

/** A row's picture at the view's size, else its folder or file icon with the cloud mark. */
export function EntryPicture({
  picture,
  cloud,
  isDirectory,
  size,
}: {
  picture: Picture | null;
  cloud: CloudPreviewState;
  isDirectory: boolean;
  size: number;
}) {
  if (picture) {
    return (
      <span className="entry-picture" style={{ width: size, height: size }}>
        <ThumbnailPicture picture={picture} />
      </span>
    );
  }
  return (
    <span className="entry-picture" style={{ width: size, height: size }}>
      <RowIcon isDirectory={isDirectory} size={size} />
      <CloudPreviewIndicator state={cloud} />
    </span>
  );
}

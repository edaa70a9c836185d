import type { SyntheticEvent } from "react";
import { orientationTransform } from "./orientation";
import type { Picture } from "./thumbnailMaps";

/** A thumbnail as an image source only, loaded lazily, turned by its EXIF orientation. */
export function ThumbnailPicture({
  picture,
  className = "thumbnail-picture",
  onLoad,
}: {
  picture: Picture;
  className?: string;
  onLoad?: (event: SyntheticEvent<HTMLImageElement>) => void;
}) {
  const transform = orientationTransform(picture.orientation);
  return (
    <img
      className={className}
      src={picture.url}
      alt=""
      loading="lazy"
      decoding="async"
      draggable={false}
      style={transform ? { transform } : undefined}
      onLoad={onLoad}
    />
  );
}

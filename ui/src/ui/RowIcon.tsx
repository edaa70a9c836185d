import { Icon } from "./Icon";

/** A catalogue row's folder or file icon at the view's size in pixels (styled by the browser). */
export function RowIcon({ isDirectory, size }: { isDirectory: boolean; size?: number }) {
  return (
    <span
      className={isDirectory ? "browser-icon is-folder" : "browser-icon is-file"}
      style={size ? { width: size, height: size } : undefined}
    >
      <Icon name={isDirectory ? "folder" : "file"} />
    </span>
  );
}

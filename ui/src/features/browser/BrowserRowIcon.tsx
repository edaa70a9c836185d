/**
 * A folder or file icon at the view's size in pixels: one element, drawn by the style sheet
 * (the icons' shapes as masks in the text colour), since a view draws one per row.
 */
export function BrowserRowIcon({ isDirectory, size }: { isDirectory: boolean; size?: number }) {
  return (
    <span
      className={isDirectory ? "browser-icon is-folder" : "browser-icon is-file"}
      style={size ? { width: size, height: size } : undefined}
      aria-hidden="true"
    />
  );
}

import { forwardRef, useState } from "react";

export const SearchBox = forwardRef<HTMLInputElement, { disabled: boolean }>(function SearchBox(
  { disabled },
  ref,
) {
  const [text, setText] = useState("");
  return (
    <label className="search-box">
      <input
        ref={ref}
        type="search"
        placeholder="Search files, folders, drives, tags..."
        autoCapitalize="off"
        autoComplete="off"
        autoCorrect="off"
        spellCheck={false}
        disabled={disabled}
        value={text}
        onChange={(event) => setText(event.target.value)}
      />
      {text === "" && <kbd className="search-box-hint">⌘F</kbd>}
    </label>
  );
});

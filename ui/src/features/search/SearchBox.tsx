// The top bar's search box: it keeps its own text and hands the search a settled query.
import { forwardRef, useEffect, useRef, useState } from "react";
import "./search.css";
import { createSearchBoxInput } from "./searchBoxInput";
import { useSearchActions, useSearchState } from "./useLocalCatalogueSearch";

export const SearchBox = forwardRef<HTMLInputElement, { disabled: boolean }>(function SearchBox(
  { disabled },
  ref,
) {
  const search = useSearchActions();
  const { query, resetVersion, isSearching } = useSearchState();
  const [text, setText] = useState("");
  const [input] = useState(() => createSearchBoxInput(search.setQuery));
  useEffect(() => input.dispose, [input]);

  useEffect(() => {
    const taken = input.textForQuery(query);
    if (taken !== null) setText(taken);
  }, [input, query]);
  const shownReset = useRef(resetVersion);
  useEffect(() => {
    if (resetVersion === shownReset.current) return;
    shownReset.current = resetVersion;
    input.reset();
    setText("");
  }, [input, resetVersion]);

  return (
    <label className={isSearching ? "search-box is-searching" : "search-box"}>
      <input
        ref={ref}
        type="search"
        placeholder="Search files, folders, drives, tags..."
        autoCapitalize="off"
        autoComplete="off"
        autoCorrect="off"
        spellCheck={false}
        disabled={disabled}
        aria-busy={isSearching ? "true" : undefined}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          input.textChanged(event.target.value);
        }}
      />
      {text === "" && <kbd className="search-box-hint">Ctrl+F</kbd>}
      {isSearching && <span className="search-spinner" aria-hidden="true" />}
    </label>
  );
});

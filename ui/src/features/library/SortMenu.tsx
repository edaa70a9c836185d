import { useCallback, useRef, useState } from "react";
import { useDismiss } from "../../ui/useDismiss";
import { useWindowState } from "../../state/windowState";
import { DRIVE_SORT_OPTIONS, sortButtonTitle } from "./libraryOrder";
import { useDriveLibraryActions } from "./useDriveLibrary";

/** The menu's own check item above the sort keys: "Show local scans" or "Connected". */
export interface SortMenuCheckItem {
  label: string;
  checked: boolean;
  onToggle: () => void;
}

// The library's sort menu; the duplicates page shows the same sort under its own filter.
export function SortMenu({
  buttonText,
  checkItem,
}: {
  buttonText: string;
  checkItem: SortMenuCheckItem;
}) {
  const { state } = useWindowState();
  const { setSortKey, flipSortDirection } = useDriveLibraryActions();
  const { sortKey, sortDirection } = state.library;
  const [isOpen, setOpen] = useState(false);
  const menu = useRef<HTMLDivElement>(null);

  const close = useCallback(() => setOpen(false), []);
  useDismiss(isOpen, menu, close);

  const choose = (action: () => void) => () => {
    action();
    setOpen(false);
  };
  const title = sortButtonTitle(sortKey, sortDirection);
  return (
    <div className="sort-menu" ref={menu}>
      <button
        type="button"
        className="sort-menu-button"
        title={title}
        aria-label={title}
        aria-haspopup="menu"
        aria-expanded={isOpen}
        onClick={() => setOpen(!isOpen)}
      >
        {buttonText}
      </button>
      {isOpen && (
        <div className="sort-menu-popover" role="menu">
          <button
            type="button"
            role="menuitemcheckbox"
            aria-checked={checkItem.checked}
            onClick={choose(checkItem.onToggle)}
          >
            {checkItem.label}
          </button>
          <hr />
          {DRIVE_SORT_OPTIONS.map((option) => (
            <button
              key={option.key}
              type="button"
              role="menuitemradio"
              aria-checked={option.key === sortKey}
              onClick={choose(() => setSortKey(option.key))}
            >
              {option.label}
            </button>
          ))}
          <hr />
          <button type="button" role="menuitem" onClick={choose(flipSortDirection)}>
            {sortDirection === "asc" ? "Ascending" : "Descending"}
          </button>
        </div>
      )}
    </div>
  );
}

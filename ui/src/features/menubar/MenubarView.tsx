// The menu-bar window's view: figures of the catalogue, a quick search and the ways out. The
// shell creates the window hidden and loads this page once, so it keeps its state between
// openings and refreshes its figures on each one.
import { useEffect, useRef } from "react";
import { hideMenubarWindow, openMainWindow, quitApp } from "../../native/commands";
import { Icon } from "../../ui/Icon";
import "./menubar.css";
import { compactCount } from "./compactCount";
import { MenubarContent } from "./MenubarContent";
import { MenubarFigure } from "./MenubarFigure";
import { useMenubarStatus } from "./useMenubarStatus";
import { useQuickSearch } from "./useQuickSearch";
import { useStoredTheme } from "./useStoredTheme";

// None of the three window commands has anything to tell the user when it fails.
const ignore = () => {};

async function openApp() {
  await openMainWindow().catch(ignore);
  await hideMenubarWindow().catch(ignore);
}

export function MenubarView() {
  useStoredTheme();
  const searchField = useRef<HTMLInputElement>(null);
  // A page rendered in a hidden window may not keep its focus: take it again when first shown.
  const wasOpened = useRef(false);
  const status = useMenubarStatus(() => {
    if (wasOpened.current) return;
    wasOpened.current = true;
    searchField.current?.focus();
  });
  const search = useQuickSearch();

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") hideMenubarWindow().catch(ignore);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);

  const indexed = status.scans.reduce((sum, scan) => sum + scan.entries, 0);
  const open = () => void openApp();
  return (
    <div className="menubar-view">
      <header className="menubar-header">
        <span className="menubar-brand">
          <Icon name="drive" />
          <strong>Tolvane</strong>
        </span>
        <button
          type="button"
          className="menubar-icon-button"
          aria-label="Open Tolvane"
          onClick={open}
        >
          <Icon name="open" />
        </button>
      </header>
      <label className="menubar-search">
        <Icon name="search" />
        <input
          ref={searchField}
          type="search"
          placeholder="Search files & drives..."
          autoFocus
          autoCapitalize="off"
          autoComplete="off"
          autoCorrect="off"
          spellCheck={false}
          value={search.query}
          onChange={(event) => search.setQuery(event.target.value)}
        />
      </label>
      <section className="menubar-summary" aria-label="Tolvane summary">
        <MenubarFigure
          accent="green"
          icon="drive"
          label="Connected"
          value={String(status.drives.length)}
        />
        <MenubarFigure
          accent="orange"
          icon="catalogue"
          label="Logged"
          value={String(status.scans.length)}
        />
        <MenubarFigure accent="blue" icon="search" label="Indexed" value={compactCount(indexed)} />
      </section>
      <div className="menubar-content">
        <MenubarContent
          drives={status.drives}
          error={status.error}
          isLoading={status.isLoading}
          isSearching={search.isSearching}
          onOpen={open}
          results={search.results}
        />
      </div>
      <footer className="menubar-footer">
        <button type="button" className="menubar-footer-button" onClick={open}>
          <Icon name="open" />
          Open App
        </button>
        <button
          type="button"
          className="menubar-footer-button"
          onClick={() => void quitApp().catch(ignore)}
        >
          <Icon name="quit" />
          Quit
        </button>
      </footer>
    </div>
  );
}

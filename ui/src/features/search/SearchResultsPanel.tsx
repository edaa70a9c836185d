// The results panel that takes the place of the browser or the library while a query stands.
import { useCallback } from "react";
import { useWindowState } from "../../state/windowState";
import { useBrowserActions } from "../browser/useCatalogueBrowser";
import type { LocalCatalogueSearchState } from "./localCatalogueSearch";
import { openSearchResult } from "./openSearchResult";
import { searchResultId, type LocalSearchResult } from "./searchLocalCatalogue";
import { SearchResultRow } from "./SearchResultRow";
import {
  groupSearchResults,
  noMatchesText,
  searchCountsLine,
  searchTitle,
} from "./searchPanelText";
import { useSearchActions } from "./useLocalCatalogueSearch";
import "./search.css";

export function SearchResultsPanel({ state }: { state: LocalCatalogueSearchState }) {
  const browser = useBrowserActions();
  const search = useSearchActions();
  const { setMessage } = useWindowState();
  const open = useCallback(
    (result: LocalSearchResult) =>
      void openSearchResult(result, { browser, clearSearch: search.clear, setMessage }),
    [browser, search, setMessage],
  );
  const { results, query } = state;
  // Shown while a search runs, the panel holds an earlier query's outcome.
  const isBusy = state.isSearching;
  return (
    <section
      className="search-results"
      aria-label="Search results"
      aria-busy={isBusy ? "true" : undefined}
    >
      <header className="search-results-header">
        <span className="search-results-label">Search Results</span>
        <h2 className="search-results-title">
          {searchTitle(results)}
          {isBusy && <span className="search-spinner" aria-hidden="true" />}
        </h2>
        <p className="search-results-counts">{searchCountsLine(results)}</p>
      </header>
      {results.length === 0 ? (
        <p className="search-results-empty">{noMatchesText(query)}</p>
      ) : (
        groupSearchResults(results).map((group) => (
          <section key={group.name} className="search-results-group" aria-label={group.name}>
            <h3>
              {group.name} <span className="search-results-count">{group.results.length}</span>
            </h3>
            <ul>
              {group.results.map((result) => (
                <SearchResultRow
                  key={searchResultId(result)}
                  result={result}
                  query={query}
                  onOpen={open}
                />
              ))}
            </ul>
          </section>
        ))
      )}
    </section>
  );
}

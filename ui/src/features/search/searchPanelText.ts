// The texts of the results panel: its title, the counts line and the groups in their order.
import type { LocalSearchResult } from "./searchLocalCatalogue";

export interface SearchResultGroup {
  name: "Drives" | "Folders" | "Files";
  noun: string;
  results: LocalSearchResult[];
}

export const NO_COUNTS_LINE = "Results across indexed drives on this computer.";

function allGroups(results: readonly LocalSearchResult[]): SearchResultGroup[] {
  const groups: SearchResultGroup[] = [
    { name: "Drives", noun: "drive", results: [] },
    { name: "Folders", noun: "folder", results: [] },
    { name: "Files", noun: "file", results: [] },
  ];
  for (const result of results) {
    const at = result.kind === "drive" ? 0 : result.entry.isDirectory ? 1 : 2;
    groups[at]!.results.push(result);
  }
  return groups;
}

/** The groups that hold results, in panel order, each in result order. */
export function groupSearchResults(results: readonly LocalSearchResult[]): SearchResultGroup[] {
  return allGroups(results).filter((group) => group.results.length > 0);
}

export function searchTitle(results: readonly LocalSearchResult[]): string {
  return `${results.length} local matches`;
}

export function searchCountsLine(results: readonly LocalSearchResult[]): string {
  if (results.length === 0) return NO_COUNTS_LINE;
  return allGroups(results)
    .map(({ noun, results }) => `${results.length} ${noun}${results.length === 1 ? "" : "s"}`)
    .join(" · ");
}

export function noMatchesText(query: string): string {
  return `No local matches for \u201c${query.trim()}\u201d. Try a file name, folder, tag, or drive name.`;
}

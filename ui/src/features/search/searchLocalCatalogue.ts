// One search over everything this machine has catalogued: the saved drives by their names and
// details, then the catalogue's own ranked search over the files and folders of every scan.
import { searchCatalogueEntries } from "../../native/commands";
import type {
  CatalogueEntry,
  CatalogueScanSession,
  CatalogueSearchMatch,
} from "../../native/records";
import { driveNameFromPath } from "../../state/paths";

export const LOCAL_SEARCH_LIMIT = 50;
export const localSearchMinQueryLength = 3;
export const localSearchDebounceMs = 180;
export const MAX_DRIVE_MATCHES = 8;

export type LocalSearchResult =
  | { kind: "drive"; session: CatalogueScanSession }
  | { kind: "entry"; entry: CatalogueEntry; session: CatalogueScanSession };

export type EntrySearch = (args: {
  query: string;
  limit: number;
  scanId: string | null;
}) => Promise<CatalogueSearchMatch[]>;

/** The query as every comparison reads it: trimmed, lower-cased with the locale's rules. */
export function normalizeSearchQuery(query: string): string {
  return query.trim().toLocaleLowerCase();
}

export function searchResultId(result: LocalSearchResult): string {
  return result.kind === "drive"
    ? `drive:${result.session.id}`
    : `entry:${result.session.id}:${result.entry.relativePath}`;
}

/** A match's session without the drive's details: the panel names the drive by its path. */
export function reducedSearchSession(session: CatalogueScanSession): CatalogueScanSession {
  return {
    ...session,
    metadataUpdatedAt: null,
    nickname: null,
    notes: null,
    tags: [],
    color: null,
    clientName: null,
    workType: null,
  };
}

function driveTexts(session: CatalogueScanSession): string[] {
  return [
    driveNameFromPath(session.rootPath),
    session.rootPath,
    session.nickname,
    session.notes,
    session.clientName,
    session.workType,
    ...session.tags,
  ].filter((text): text is string => text !== null && text.trim() !== "");
}

export function driveMatches(
  q: string,
  sessions: readonly CatalogueScanSession[],
): CatalogueScanSession[] {
  return sessions
    .filter((session) => driveTexts(session).some((text) => text.toLocaleLowerCase().includes(q)))
    .slice(0, MAX_DRIVE_MATCHES);
}

/** The drive matches (saved scans in list order, at most 8), then the catalogue's, cut to limit. */
export async function searchLocalCatalogue(
  limit: number,
  query: string,
  sessions: readonly CatalogueScanSession[],
  search: EntrySearch = searchCatalogueEntries,
): Promise<LocalSearchResult[]> {
  const q = normalizeSearchQuery(query);
  const drives = driveMatches(q, sessions).map((session): LocalSearchResult => ({
    kind: "drive",
    session,
  }));
  const matches = await search({ query: q, limit, scanId: null });
  const entries = matches.map(({ entry, session }): LocalSearchResult => ({
    kind: "entry",
    entry,
    session: reducedSearchSession(session),
  }));
  return [...drives, ...entries].slice(0, limit);
}

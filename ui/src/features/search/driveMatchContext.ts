// Why a saved drive matched the query, in the order a person would look for it: a tag first,
// then its names, its client, its kind of work, its notes and last its path.
import type { CatalogueScanSession } from "../../native/records";
import { driveNameFromPath } from "../../state/paths";
import { normalizeSearchQuery } from "./searchLocalCatalogue";

export function driveMatchContext(session: CatalogueScanSession, query: string): string | null {
  const q = normalizeSearchQuery(query);
  if (q === "") return null;
  const holds = (text: string | null) => text !== null && text.toLocaleLowerCase().includes(q);
  const tag = session.tags.find(holds);
  if (tag !== undefined) return `Tag · ${tag.toLocaleLowerCase()}`;
  if (holds(session.nickname) || holds(driveNameFromPath(session.rootPath))) return "Drive name";
  const { clientName, workType } = session;
  if (clientName !== null && holds(clientName)) return `Client · ${clientName.trim()}`;
  if (workType !== null && holds(workType)) return `Work type · ${workType.trim()}`;
  if (holds(session.notes)) return "Notes";
  if (holds(session.rootPath)) return "Drive path";
  return null;
}

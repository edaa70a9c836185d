// What the browser shows of the duplicates feature, drawn by the side that composes both and
// handed in: the browser stands below duplicates and never imports it. The three share one
// rescan state, which lives on that side.
import type { ReactNode } from "react";
import type { CatalogueDuplicateGroup, CatalogueScanSummary } from "../../native/records";

export interface BrowserDuplicateSlots {
  rescanButton(button: { label: string; rootPath: string; busy: boolean }): ReactNode;
  tab(summary: CatalogueScanSummary, firstGroups: CatalogueDuplicateGroup[] | null): ReactNode;
  /** The rescan's dialog while one runs, else nothing. */
  rescanDialog(rootPath: string): ReactNode;
}

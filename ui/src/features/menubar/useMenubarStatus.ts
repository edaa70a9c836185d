// The panel's two lists: loaded when it is first shown, each time the shell shows it again and
// whenever the mounted drives change. No timer: an open panel does not refresh by itself.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { listCatalogueScanSessions, listMountedDrives } from "../../native/commands";
import { useNativeEvent } from "../../native/events";
import type { CatalogueScanSession, MountedDrive } from "../../native/records";

export const LOAD_FALLBACK = "Could not load Tolvane status.";
// Marked at the first frame after a load's answer is stored: what the benchmarks time.
export const STATUS_SHOWN_MARK = "tolvane-menubar-status";

export interface MenubarStatus {
  drives: MountedDrive[];
  scans: CatalogueScanSession[];
  isLoading: boolean;
  error: string | null;
}

export type MenubarStatusAction =
  | { type: "loaded"; drives: MountedDrive[]; scans: CatalogueScanSession[] }
  | { type: "failed"; error: string };

export const initialMenubarStatus: MenubarStatus = {
  drives: [],
  scans: [],
  isLoading: true,
  error: null,
};

// Native rejections are plain texts, so a failed command shows the fixed sentence; only an
// Error (a fault in the page) has a message worth showing.
export function loadErrorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : LOAD_FALLBACK;
}

// A failure keeps the last lists, so the figures stay as they were.
export function menubarStatusReducer(
  state: MenubarStatus,
  action: MenubarStatusAction,
): MenubarStatus {
  if (action.type === "loaded")
    return { drives: action.drives, scans: action.scans, isLoading: false, error: null };
  return { ...state, isLoading: false, error: action.error };
}

export async function loadMenubarStatus(
  loadDrives: () => Promise<MountedDrive[]>,
  loadScans: () => Promise<CatalogueScanSession[]>,
): Promise<MenubarStatusAction> {
  try {
    const [drives, scans] = await Promise.all([loadDrives(), loadScans()]);
    return { type: "loaded", drives, scans };
  } catch (error) {
    return { type: "failed", error: loadErrorText(error) };
  }
}

export function useMenubarStatus(onOpened: () => void): MenubarStatus {
  const [status, dispatch] = useReducer(menubarStatusReducer, initialMenubarStatus);
  // An opening and a drive change can overlap: only the latest load's answer is stored.
  const latestLoad = useRef(0);
  const load = useCallback(() => {
    const load = ++latestLoad.current;
    void loadMenubarStatus(listMountedDrives, listCatalogueScanSessions).then((action) => {
      if (load === latestLoad.current) dispatch(action);
    });
  }, []);

  useEffect(() => {
    load();
    return () => {
      // eslint-disable-next-line react-hooks/exhaustive-deps -- a count of loads, not a node
      latestLoad.current++;
    };
  }, [load]);
  useNativeEvent("menubar-opened", () => {
    onOpened();
    load();
  });
  useNativeEvent("mounted-drives-changed", load);
  useEffect(() => {
    if (status.isLoading) return;
    const frame = requestAnimationFrame(() => performance.mark(STATUS_SHOWN_MARK));
    return () => cancelAnimationFrame(frame);
  }, [status]);
  return status;
}

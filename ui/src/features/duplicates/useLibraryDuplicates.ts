// The library's duplicate actions: the cross-drive check, keeping and marking its members,
// opening or revealing one, and the queued cleanup of the attention banner. A move started here
// goes through the same confirmation and move as the open drive's review.
import { useCallback, useEffect, useState } from "react";
import { interfaceErrorText } from "../../native/bridge";
import {
  listCatalogueFolderChildren,
  moveDuplicateFilesToTrash,
  openPreferencesWindow,
  revealPath,
} from "../../native/commands";
import type {
  CatalogueCrossDriveDuplicateGroup,
  CatalogueCrossDriveDuplicateMember,
} from "../../native/records";
import { driveDisplayName, isScanPathConnected } from "../../state/paths";
import type { DuplicateMarkStatus } from "../../state/scanStore";
import { useWindowState } from "../../state/windowState";
import { openHitPreview } from "../search/openSearchResult";
import { useBrowserActions } from "../browser/useCatalogueBrowser";
import {
  crossDriveStore,
  parentFolderOf,
  queuedCleanup,
  savedScansKey,
  useCrossDriveState,
  type QueuedDuplicateAttention,
} from "./crossDrive";
import { DUPLICATE_PAGE_SIZE } from "./groups";
import { libraryMarks, useLibraryMarks } from "./libraryMarks";
import { pendingLibraryMove } from "./pendingLibraryMove";
import { storeDuplicateMarks, withDuplicateMarks } from "./marks";
import { handleConfirmMoveDuplicateToTrash } from "./trash";

export const CLEANUP_SETTING_OFF_TEXT =
  "Enable Duplicate cleanup assistant in Settings before moving queued files to Trash.";
export const RECONNECT_QUEUED_TEXT =
  "Reconnect this drive before moving queued duplicate files to Trash.";
export const RECONNECT_TO_REVEAL_TEXT =
  "Reconnect this drive before revealing the file in the file manager.";
export const SCAN_GONE_TEXT = "This drive's scan was deleted. Check cross-drive duplicates again.";

export function useLibraryDuplicates() {
  const { state, dispatch, setMessage } = useWindowState();
  const browser = useBrowserActions();
  const marks = useLibraryMarks();
  const crossDrive = useCrossDriveState();
  const [pending, setPending] = useState(pendingLibraryMove.get);
  const [working, setWorking] = useState(false);
  useEffect(() => pendingLibraryMove.subscribe(setPending), []);
  const savedScans = state.savedScans;
  const scanIds = savedScans.map((scan) => scan.id);
  const reloadMarks = useCallback(
    () => libraryMarks.reload(savedScans.map((scan) => scan.id)),
    [savedScans],
  );
  const queued = queuedCleanup(savedScans, marks, state.mountedDrives);
  const cleanupEnabled = state.settings.duplicateTrashCleanupEnabled;

  // Stores one status (or none) on paths of one scan; shown at once, read back on failure.
  const storeMarks = useCallback(
    async (scanId: string, paths: string[], status: DuplicateMarkStatus | null) => {
      const before = libraryMarks.get()[scanId] ?? {};
      libraryMarks.set(scanId, withDuplicateMarks(before, paths, status));
      try {
        await storeDuplicateMarks(scanId, paths, status);
        return null;
      } catch (error) {
        // The store may not answer the read either: the marks shown before come back first.
        libraryMarks.set(scanId, before);
        await reloadMarks();
        return error;
      }
    },
    [reloadMarks],
  );

  const loadCrossDrive = useCallback(
    async (limit: number) => {
      const line = await crossDriveStore.load(limit, savedScansKey(savedScans));
      if (line) setMessage(line);
    },
    [savedScans, setMessage],
  );

  // Either duplicates page loads the groups, once per set of saved scans, after a repaint.
  const scansKey = savedScansKey(savedScans);
  const wantsGroups =
    state.libraryPage !== "drives" &&
    state.openScanId === null &&
    savedScans.length >= 2 &&
    !crossDrive.loading &&
    crossDrive.loadedFor !== scansKey &&
    crossDrive.unansweredFor !== scansKey;
  useEffect(() => {
    if (!wantsGroups) return;
    const frame = requestAnimationFrame(() => void loadCrossDrive(DUPLICATE_PAGE_SIZE));
    return () => cancelAnimationFrame(frame);
  }, [wantsGroups, loadCrossDrive]);

  // A mark stored for a scan that is gone would never be read again.
  const scanIsSaved = useCallback(
    (member: CatalogueCrossDriveDuplicateMember) =>
      savedScans.some((scan) => scan.id === member.scanId),
    [savedScans],
  );

  const keepGroup = useCallback(
    async (group: CatalogueCrossDriveDuplicateGroup) => {
      if (!group.members.every(scanIsSaved)) {
        setMessage(SCAN_GONE_TEXT);
        return;
      }
      let failure: unknown = null;
      const byScan = new Map<string, string[]>();
      for (const m of group.members)
        byScan.set(m.scanId, [...(byScan.get(m.scanId) ?? []), m.relativePath]);
      for (const [scanId, paths] of byScan) failure ??= await storeMarks(scanId, paths, "ignored");
      const first = group.members[0]?.relativePath ?? group.name;
      setMessage(
        failure
          ? interfaceErrorText(failure, "Could not keep this duplicate group.")
          : `Kept ${first}. Tolvane will hide this group because you intend to keep these copies.`,
      );
    },
    [scanIsSaved, setMessage, storeMarks],
  );

  const toggleMark = useCallback(
    async (member: CatalogueCrossDriveDuplicateMember) => {
      if (!scanIsSaved(member)) {
        setMessage(SCAN_GONE_TEXT);
        return;
      }
      const marked = marks[member.scanId]?.[member.relativePath]?.status === "queued_cleanup";
      const failure = await storeMarks(
        member.scanId,
        [member.relativePath],
        marked ? null : "queued_cleanup",
      );
      if (failure) {
        setMessage(interfaceErrorText(failure, "Could not update duplicate cleanup queue."));
        return;
      }
      setMessage(
        marked
          ? `Removed cleanup mark from ${member.relativePath}.`
          : `Marked ${member.relativePath} for cleanup when ${member.driveName} is connected.`,
      );
    },
    [marks, scanIsSaved, setMessage, storeMarks],
  );

  const openMember = useCallback(
    async (member: CatalogueCrossDriveDuplicateMember) => {
      const session = savedScans.find((scan) => scan.id === member.scanId);
      if (!session) {
        setMessage("This duplicate belongs to a scan that is no longer in the local catalogue.");
        return;
      }
      const opened = await browser.openSavedScan(session, { deferRender: true });
      if (!opened) return;
      const entry = await findEntry(member);
      if (!entry) return;
      const shown = await browser.revealEntryInBrowser(
        entry,
        opened.summary,
        opened.childrenByParent,
        {
          recordHistory: false,
          replaceExistingChildren: true,
        },
      );
      if (!shown) return;
      browser.installRevealedScan();
      openHitPreview(browser, member.relativePath);
      browser.setInspectorOpen(true);
      setMessage(`Opened ${member.relativePath} on ${driveDisplayName(session)}.`);
    },
    [browser, savedScans, setMessage],
  );

  const revealMember = useCallback(
    async (member: CatalogueCrossDriveDuplicateMember) => {
      if (!member.isDriveConnected) {
        setMessage(RECONNECT_TO_REVEAL_TEXT);
        return;
      }
      try {
        await revealPath({ rootPath: member.rootPath, relativePath: member.relativePath });
        setMessage(`Revealed ${member.relativePath} in the file manager.`);
      } catch {
        setMessage("Could not reveal this duplicate candidate.");
      }
    },
    [setMessage],
  );

  const requestMoveQueued = useCallback(
    (attention: QueuedDuplicateAttention | null) => {
      if (!attention) return;
      if (!cleanupEnabled) {
        void openPreferencesWindow().catch(() => {});
        setMessage(CLEANUP_SETTING_OFF_TEXT);
        return;
      }
      if (!isScanPathConnected(attention.session.rootPath, state.mountedDrives)) {
        setMessage(RECONNECT_QUEUED_TEXT);
        return;
      }
      pendingLibraryMove.set({
        relativePaths: attention.paths,
        rootPath: attention.session.rootPath,
        scanId: attention.session.id,
      });
    },
    [cleanupEnabled, setMessage, state.mountedDrives],
  );

  const confirmMove = useCallback(async () => {
    setWorking(true);
    await handleConfirmMoveDuplicateToTrash(pendingLibraryMove.get(), {
      openScanId: null,
      move: moveDuplicateFilesToTrash,
      storeRemoved: (id, paths) => storeDuplicateMarks(id, paths, "confirmed_removed"),
      showRemoved: () => {},
      reloadLibraryMarks: reloadMarks,
      setMessage,
      closeDialog: () => pendingLibraryMove.set(null),
    });
    setWorking(false);
  }, [reloadMarks, setMessage]);

  const clearQueued = useCallback(
    async (attention: QueuedDuplicateAttention | null) => {
      if (!attention) return;
      const count = attention.paths.length;
      const failure = await storeMarks(attention.session.id, attention.paths, null);
      setMessage(
        failure
          ? interfaceErrorText(failure, "Could not clear queued duplicate cleanup items.")
          : `Cleared ${count} queued duplicate cleanup ${count === 1 ? "item" : "items"}.`,
      );
    },
    [setMessage, storeMarks],
  );

  // Marks queued from the cross-drive page are shown there, beside the copies on other drives.
  const reviewQueued = useCallback(
    (attention: QueuedDuplicateAttention | null) => {
      if (!attention) return;
      crossDriveStore.review(attention.session.id);
      dispatch({ type: "showLibrary", page: "crossDriveDuplicates", filter: "all" });
      const count = attention.paths.length;
      setMessage(
        `${count} marked duplicate ${count === 1 ? "file" : "files"} on ${driveDisplayName(attention.session)} need attention.`,
      );
    },
    [dispatch, setMessage],
  );

  return {
    scanIds,
    marks,
    crossDrive,
    queued,
    cleanupEnabled,
    pending,
    working,
    loadCrossDrive,
    keepGroup,
    toggleMark,
    openMember,
    revealMember,
    requestMoveQueued,
    confirmMove,
    cancelMove: () => pendingLibraryMove.set(null),
    clearQueued,
    reviewQueued,
  };
}

async function findEntry(member: CatalogueCrossDriveDuplicateMember) {
  const children = await listCatalogueFolderChildren({
    scanId: member.scanId,
    folderPath: parentFolderOf(member.relativePath),
  }).catch(() => []);
  return children.find((child) => child.relativePath === member.relativePath) ?? null;
}

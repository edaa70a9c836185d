// The duplicates tab of an open drive: its file and folder groups, the review marks, the Trash
// selection and the confirmed move. Answers for a scan that is no longer open are dropped.
import { useCallback, useContext, useEffect, useMemo, useRef, useState } from "react";
import { commandErrorText, interfaceErrorText } from "../../native/bridge";
import {
  listCatalogueDuplicateGroups,
  moveDuplicateFilesToTrash,
  openPreferencesWindow,
  revealPath,
} from "../../native/commands";
import type { CatalogueDuplicateGroup, CatalogueScanSummary } from "../../native/records";
import { isScanPathConnected } from "../../state/paths";
import { duplicateTrashPaths, useWindowState } from "../../state/windowState";
import { logPerf } from "../../ui/perf";
import { CloudSyncContext } from "../workspace/useCloudSyncController";
import { fullScanResultRuns } from "../catalogue/fullScanResult";
import { folderGroupCache } from "../catalogue/folderGroupCache";
import { fileGroupCache } from "./duplicateCaches";
import type { FolderDuplicateGroup } from "../catalogue/folderGroups";
import { folderGroupsInWorker } from "../catalogue/folderGroupsWorker";
import {
  DUPLICATE_PAGE_SIZE,
  duplicateReview,
  hasMoreDuplicateGroups,
  shouldLoadMoreDuplicates,
  toggleTrashPath,
  type ShownDuplicateGroup,
} from "./groups";
import { libraryMarks, useLibraryMarks } from "./libraryMarks";
import {
  duplicateCleanupItems,
  storeDuplicateMarks,
  withDuplicateMarks,
  type DuplicateCleanupItems,
} from "./marks";
import {
  checkDuplicateTrashMove,
  handleConfirmMoveDuplicateToTrash,
  trashButtonState,
  type PendingDuplicateTrashMove,
} from "./trash";

export function useDuplicateReview(
  summary: CatalogueScanSummary,
  firstGroups: CatalogueDuplicateGroup[] | null,
) {
  const { state, dispatch, setMessage } = useWindowState();
  const scanId = summary.session.id;
  const rootPath = summary.session.rootPath;
  const connected = isScanPathConnected(rootPath, state.mountedDrives);
  const cleanupEnabled = state.settings.duplicateTrashCleanupEnabled;
  const scanRunning = state.library.activeScanId !== null;

  const [limit, setLimit] = useState(DUPLICATE_PAGE_SIZE);
  const [groups, setGroups] = useState<CatalogueDuplicateGroup[]>(
    () => fileGroupCache.get(scanId, DUPLICATE_PAGE_SIZE) ?? firstGroups ?? [],
  );
  const [folderGroups, setFolderGroups] = useState<FolderDuplicateGroup[]>(
    () => folderGroupCache.get(scanId) ?? [],
  );
  const [marks, setMarks] = useState<DuplicateCleanupItems>({});
  // The window keeps the Trash selection, so it outlives this tab.
  const chosen = duplicateTrashPaths(state.duplicateTrash, scanId);
  const trashPaths = useMemo<ReadonlySet<string>>(() => new Set(chosen), [chosen]);
  const setTrashPaths = useCallback(
    (update: (current: ReadonlySet<string>) => ReadonlySet<string>) =>
      dispatch({
        type: "updateDuplicateTrash",
        scanId,
        update: (paths) => [...update(new Set(paths))],
      }),
    [dispatch, scanId],
  );
  const [selectedKey, setSelectedKey] = useState<string | null>(null);
  const [pending, setPending] = useState<PendingDuplicateTrashMove | null>(null);
  const [working, setWorking] = useState(false);
  const [loadingMore, setLoadingMore] = useState(false);
  const openScan = useRef(scanId);
  openScan.current = scanId;

  const reloadMarks = useCallback(async () => {
    const items = await duplicateCleanupItems(scanId).catch(() => ({}));
    if (openScan.current === scanId) setMarks(items);
  }, [scanId]);
  const reloadLibraryMarks = useCallback(async () => {
    await libraryMarks.reload(state.savedScans.map((scan) => scan.id));
  }, [state.savedScans]);

  // Marks changed from the library (the banner, the cross-drive page) show here too.
  const libraryItems = useLibraryMarks()[scanId];
  const seenLibraryItems = useRef(libraryItems);
  useEffect(() => {
    if (seenLibraryItems.current === libraryItems) return;
    seenLibraryItems.current = libraryItems;
    void reloadMarks();
  }, [libraryItems, reloadMarks]);

  // A newly opened scan starts its review afresh.
  useEffect(() => {
    setLimit(DUPLICATE_PAGE_SIZE);
    setSelectedKey(null);
    setPending(null);
    setMarks({});
    void reloadMarks();
  }, [scanId, reloadMarks]);

  useEffect(() => {
    const cached = fileGroupCache.get(scanId, limit);
    if (cached) {
      setGroups(cached);
      return;
    }
    if (limit === DUPLICATE_PAGE_SIZE && firstGroups) {
      fileGroupCache.set(scanId, limit, firstGroups);
      setGroups(firstGroups);
      return;
    }
    let live = true;
    setLoadingMore(true);
    listCatalogueDuplicateGroups({ scanId, limit })
      .then((loaded) => {
        fileGroupCache.set(scanId, limit, loaded);
        if (live) setGroups(loaded);
      })
      .catch((error) => {
        if (live) setMessage(commandErrorText(error, "Could not load more duplicate groups."));
      })
      .finally(() => {
        if (live) setLoadingMore(false);
      });
    return () => {
      live = false;
    };
  }, [scanId, limit, firstGroups, setMessage]);

  // The folder analysis, from the full result, once per scan.
  const cloudContext = useContext(CloudSyncContext);
  const cloudSync = useRef(cloudContext);
  cloudSync.current = cloudContext;
  useEffect(() => {
    const cached = folderGroupCache.get(scanId);
    if (cached) {
      setFolderGroups(cached);
      return;
    }
    setFolderGroups([]);
    const startedAt = performance.now();
    // The upload reads the whole scan already; the analysis waits for a later opening.
    if (cloudSync.current?.isSyncRunning(scanId)) {
      logPerf("Deferred folder duplicate analysis", startedAt, "Drive is actively syncing");
      return;
    }
    const controller = new AbortController();
    void (async () => {
      try {
        // In a worker, fed the entries a run at a time: the page's thread never holds them all.
        const computed = await folderGroupsInWorker(
          () => fullScanResultRuns(scanId),
          controller.signal,
        );
        if (!computed) return;
        folderGroupCache.set(scanId, computed);
        logPerf("Folder duplicate analysis", startedAt, `${computed.length} groups`);
        setFolderGroups(computed);
      } catch (error) {
        logPerf(
          "Load duplicate details failed",
          startedAt,
          interfaceErrorText(error, "unknown error"),
        );
      }
    })();
    return () => controller.abort();
  }, [scanId]);

  const review = useMemo(
    () => duplicateReview({ groups, folderGroups, limit, marks, trashPaths, selectedKey }),
    [groups, folderGroups, limit, marks, trashPaths, selectedKey],
  );
  const hasMore = hasMoreDuplicateGroups({
    loadedFileGroups: groups.length,
    duplicateGroupCount: summary.duplicateSummary.duplicateGroupCount,
    limit,
    folderGroupCount: folderGroups.length,
  });
  const loadMore = useCallback(() => setLimit((current) => current + DUPLICATE_PAGE_SIZE), []);
  const autoLoad = shouldLoadMoreDuplicates(review, hasMore, loadingMore);
  useEffect(() => {
    if (autoLoad && groups.length >= limit) loadMore();
  }, [autoLoad, groups.length, limit, loadMore]);

  const busy = working || scanRunning;

  const toggleCleanup = useCallback(
    async (group: ShownDuplicateGroup, path: string) => {
      if (connected) {
        const toggle = toggleTrashPath(review, trashPaths, group, path);
        setTrashPaths(() => toggle.trashPaths);
        setSelectedKey(toggle.selectedKey);
        return;
      }
      const remove = marks[path] !== undefined || trashPaths.has(path);
      const status = remove ? null : "queued_cleanup";
      setMarks((current) => withDuplicateMarks(current, [path], status));
      setTrashPaths((current) => {
        const next = new Set(current);
        next.delete(path);
        return next;
      });
      try {
        await storeDuplicateMarks(scanId, [path], status);
        await reloadLibraryMarks();
        setMessage(
          remove
            ? `Removed cleanup mark from ${path}.`
            : `Marked ${path} for cleanup when this drive is connected.`,
        );
      } catch (error) {
        await reloadMarks();
        setMessage(interfaceErrorText(error, "Could not update duplicate cleanup queue."));
      }
    },
    [
      connected,
      review,
      trashPaths,
      setTrashPaths,
      marks,
      scanId,
      reloadMarks,
      reloadLibraryMarks,
      setMessage,
    ],
  );

  const markGroupDone = useCallback(
    async (group: ShownDuplicateGroup) => {
      const paths = group.paths.filter((path) => marks[path]?.status !== "confirmed_removed");
      setMarks((current) => withDuplicateMarks(current, paths, "dealt_with"));
      try {
        await storeDuplicateMarks(scanId, paths, "dealt_with");
        setMessage(`Marked ${paths.length} duplicate files as dealt with.`);
      } catch (error) {
        await reloadMarks();
        setMessage(interfaceErrorText(error, "Could not update duplicate cleanup state."));
      }
    },
    [marks, scanId, reloadMarks, setMessage],
  );

  const reveal = useCallback(
    async (path: string) => {
      try {
        await revealPath({ rootPath, relativePath: path });
      } catch {
        setMessage("Could not reveal duplicate file.");
      }
    },
    [rootPath, setMessage],
  );

  const askToMove = useCallback(() => {
    const check = checkDuplicateTrashMove({
      cleanupEnabled,
      rootPath,
      connected,
      review,
      trashPaths,
    });
    if (check.kind === "confirm") {
      setPending(check.pending);
      return;
    }
    if (check.kind === "openSettings") void openPreferencesWindow().catch(() => {});
    setMessage(check.message);
  }, [cleanupEnabled, rootPath, connected, review, trashPaths, setMessage]);

  const confirmMove = useCallback(async () => {
    setWorking(true);
    await handleConfirmMoveDuplicateToTrash(pending, {
      openScanId: openScan.current,
      move: moveDuplicateFilesToTrash,
      storeRemoved: (id, paths) => storeDuplicateMarks(id, paths, "confirmed_removed"),
      showRemoved: (paths) => {
        setMarks((current) => withDuplicateMarks(current, paths, "confirmed_removed"));
        setTrashPaths((current) => new Set([...current].filter((path) => !paths.includes(path))));
      },
      reloadLibraryMarks,
      setMessage,
      closeDialog: () => setPending(null),
    });
    setWorking(false);
  }, [pending, setTrashPaths, reloadLibraryMarks, setMessage]);

  return {
    scanId,
    rootPath,
    connected,
    cleanupEnabled,
    busy,
    review,
    marks,
    trashPaths,
    groups,
    hasMore,
    loadingMore,
    pending,
    trashButton: trashButtonState({
      cleanupEnabled,
      connected,
      busy,
      count: review.trashSelection.length,
    }),
    loadMore,
    select: setSelectedKey,
    toggleCleanup,
    markGroupDone,
    reveal,
    askToMove,
    confirmMove,
    cancelMove: () => setPending(null),
  };
}

export type DuplicateReviewActions = ReturnType<typeof useDuplicateReview>;

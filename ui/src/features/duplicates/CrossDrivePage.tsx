import { Fragment, useEffect, useMemo, useState } from "react";
import type {
  CatalogueCrossDriveDuplicateGroup,
  CatalogueCrossDriveDuplicateMember,
} from "../../native/records";
import { isScanPathConnected } from "../../state/paths";
import { useWindowState } from "../../state/windowState";
import { formatBytes, formatDateTime } from "../../ui/format";
import {
  CROSS_DRIVE_GROUP_CAP,
  crossDriveStore,
  filterCrossDriveGroupsByMarks,
  loadDuplicateComparisonItems,
  orderComparisonItems,
  savedScansKey,
  type DuplicateComparisonItem,
} from "./crossDrive";
import { DUPLICATE_PAGE_SIZE } from "./groups";
import { LibraryDuplicatesToolbar } from "./LibraryDuplicatesToolbar";
import { RECONNECT_TO_REVEAL_TEXT, type useLibraryDuplicates } from "./useLibraryDuplicates";

const VISIBLE_TARGET = 10;
const NO_GROUPS: CatalogueCrossDriveDuplicateGroup[] = [];

export function CrossDrivePage({
  duplicates,
}: {
  duplicates: ReturnType<typeof useLibraryDuplicates>;
}) {
  const { state } = useWindowState();
  const { crossDrive, marks, loadCrossDrive } = duplicates;
  const scansKey = savedScansKey(state.savedScans);
  const enough = state.savedScans.length >= 2;
  const loaded = crossDrive.loadedFor === scansKey;
  // The groups of before stay shown while more are loaded, or after that was stopped; groups of
  // another set of saved scans may name a scan that is gone.
  const groups = loaded ? crossDrive.groups : NO_GROUPS;
  const limit = crossDrive.limit;
  const review = crossDrive.reviewScanId;
  // Kept from render to render: the selected group's copies load once per choice.
  const unlimited = useMemo(
    () => filterCrossDriveGroupsByMarks(groups, marks, Number.MAX_SAFE_INTEGER, review),
    [groups, marks, review],
  );
  const listed = useMemo(() => unlimited.slice(0, limit), [unlimited, limit]);
  // A full answer may have more behind it, even when marks hide some of it; asking past the
  // native cap answers the same groups again.
  const canLoadMore = loaded && groups.length >= limit && limit < CROSS_DRIVE_GROUP_CAP;
  const capped = loaded && groups.length >= CROSS_DRIVE_GROUP_CAP;

  useEffect(() => {
    if (
      loaded &&
      !crossDrive.loading &&
      crossDrive.unansweredFor !== scansKey &&
      listed.length < VISIBLE_TARGET &&
      canLoadMore
    ) {
      void loadCrossDrive(limit + DUPLICATE_PAGE_SIZE);
    }
  }, [
    loaded,
    crossDrive.loading,
    crossDrive.unansweredFor,
    scansKey,
    listed.length,
    canLoadMore,
    limit,
    loadCrossDrive,
  ]);

  const selected =
    listed.find((group) => group.key === crossDrive.selectedKey) ?? listed[0] ?? null;
  // Under review the first queued copy's group stays selected while its marks are cleared.
  const pinKey = review !== null && crossDrive.selectedKey === null ? selected?.key : undefined;
  useEffect(() => {
    if (pinKey) crossDriveStore.select(pinKey);
  }, [pinKey]);
  useEffect(() => () => crossDriveStore.endReview(), []);
  const [items, setItems] = useState<DuplicateComparisonItem[] | null>(null);
  useEffect(() => {
    setItems(null);
    if (!selected) return;
    let live = true;
    void loadDuplicateComparisonItems(selected).then((loadedItems) => {
      if (live) setItems(loadedItems);
    });
    return () => {
      live = false;
    };
  }, [selected]);

  // Arrow keys, Home and End move through the groups, unless typing or in a dialog.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target?.closest("input, textarea, select, [role=dialog]")) return;
      if (document.querySelector("[role=dialog]")) return;
      const index = listed.findIndex((group) => group.key === selected?.key);
      const next =
        event.key === "ArrowDown"
          ? index + 1
          : event.key === "ArrowUp"
            ? index - 1
            : event.key === "Home"
              ? 0
              : event.key === "End"
                ? listed.length - 1
                : null;
      if (next === null || !listed[next]) return;
      event.preventDefault();
      crossDriveStore.select(listed[next].key);
      document.getElementById(`cross-drive-${next}`)?.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [listed, selected]);

  // The cards follow the mounted drives, not the drives connected when the groups were loaded.
  const mountedDrives = state.mountedDrives;
  const memberItems = useMemo(() => {
    const base: DuplicateComparisonItem[] =
      items ?? selected?.members.map((member) => ({ member, entry: null, thumbnail: null })) ?? [];
    return orderComparisonItems(
      base.map((item) => ({
        ...item,
        member: {
          ...item.member,
          isDriveConnected: isScanPathConnected(item.member.rootPath, mountedDrives),
        },
      })),
    );
  }, [items, selected, mountedDrives]);
  const isMarked = (member: CatalogueCrossDriveDuplicateMember) =>
    marks[member.scanId]?.[member.relativePath]?.status === "queued_cleanup";

  return (
    <div className="drive-library cross-drive-page" aria-label="Cross-drive duplicates">
      <LibraryDuplicatesToolbar
        duplicates={duplicates}
        connectedOnly={false}
        onConnectedOnly={() => {}}
      />
      {crossDrive.loading && (
        <div className="cross-drive-check" role="status">
          <span>
            {loaded
              ? "Checking cross-drive duplicates..."
              : "Loading cross-drive duplicate groups..."}
          </span>
          <div
            className="status-bar-meter is-indeterminate"
            role="progressbar"
            aria-label="Cross-drive check"
          >
            <span style={{ width: "100%" }} />
          </div>
          <button type="button" onClick={() => void crossDriveStore.stop()}>
            Stop
          </button>
        </div>
      )}
      {!enough ? (
        <p className="drive-library-empty">
          Scan at least two drives before checking for cross-drive duplicates.
        </p>
      ) : loaded && listed.length === 0 ? (
        <p className="drive-library-empty">No likely duplicates found across saved drives.</p>
      ) : (
        <div className="cross-drive-review">
          <div className="cross-drive-list">
            <ul
              className="cross-drive-groups"
              role="listbox"
              aria-label="Cross-drive duplicate groups"
            >
              {listed.map((group, index) => (
                <li
                  key={group.key}
                  id={`cross-drive-${index}`}
                  role="option"
                  tabIndex={-1}
                  aria-selected={group.key === selected?.key}
                  onClick={() => crossDriveStore.select(group.key)}
                >
                  <strong>{group.name}</strong>
                  <span>
                    {group.count} files on {group.driveCount} drives ·{" "}
                    {formatBytes(group.sizeBytes)} each · {formatBytes(group.wastedBytes)} likely
                    wasted
                  </span>
                  <span>
                    {[...new Set(group.members.map((m) => m.driveName))].map((name, i) => (
                      <Fragment key={name}>
                        {i > 0 && " / "}
                        <bdi>{name}</bdi>
                      </Fragment>
                    ))}
                  </span>
                </li>
              ))}
            </ul>
            {canLoadMore && (
              <button
                type="button"
                disabled={crossDrive.loading}
                onClick={() => void loadCrossDrive(limit + DUPLICATE_PAGE_SIZE)}
              >
                {crossDrive.loading ? "Loading duplicates..." : "Load more cross-drive duplicates"}
              </button>
            )}
            {capped && (
              <p className="cross-drive-cap">
                Showing the first {CROSS_DRIVE_GROUP_CAP} cross-drive groups.
              </p>
            )}
          </div>
          {selected && (
            <div className="cross-drive-members" aria-label="Duplicate copies">
              {memberItems.map(({ member, entry, thumbnail }) => (
                <article
                  key={`${member.scanId}:${member.relativePath}`}
                  className="drive-card"
                  aria-label={`${member.relativePath} on ${member.driveName}`}
                >
                  <h3 dir="auto">{member.driveName}</h3>
                  {thumbnail ? (
                    <img
                      alt=""
                      src={`data:${thumbnail.contentType};base64,${thumbnail.dataBase64}`}
                    />
                  ) : (
                    <span className="cross-drive-icon" aria-hidden="true">
                      ▢
                    </span>
                  )}
                  <p dir="auto">{member.relativePath}</p>
                  <details>
                    <summary>Details</summary>
                    <dl className="browser-facts">
                      <div>
                        <dt>Drive</dt>
                        <dd>{member.driveName}</dd>
                      </div>
                      <div>
                        <dt>Status</dt>
                        <dd>{member.isDriveConnected ? "Connected" : "Disconnected"}</dd>
                      </div>
                      <div>
                        <dt>Size</dt>
                        <dd>{formatBytes(entry?.sizeBytes ?? selected.sizeBytes)}</dd>
                      </div>
                      <div>
                        <dt>Modified</dt>
                        <dd>
                          {entry?.modifiedAt ? formatDateTime(entry.modifiedAt) : "Unavailable"}
                        </dd>
                      </div>
                      <div>
                        <dt>Type</dt>
                        <dd>{entry?.extension ? entry.extension.toUpperCase() : "File"}</dd>
                      </div>
                    </dl>
                  </details>
                  <button type="button" onClick={() => void duplicates.keepGroup(selected)}>
                    Keep duplicate group
                  </button>
                  <button type="button" onClick={() => void duplicates.openMember(member)}>
                    Open catalogue
                  </button>
                  <button
                    type="button"
                    disabled={!member.isDriveConnected}
                    title={member.isDriveConnected ? undefined : RECONNECT_TO_REVEAL_TEXT}
                    onClick={() => void duplicates.revealMember(member)}
                  >
                    Show in File Manager
                  </button>
                  <button
                    type="button"
                    aria-label={
                      isMarked(member)
                        ? `Remove cleanup mark from ${member.relativePath} on ${member.driveName}`
                        : `Mark ${member.relativePath} on ${member.driveName} for cleanup`
                    }
                    onClick={() => void duplicates.toggleMark(member)}
                  >
                    {isMarked(member) ? "Clear mark" : "Mark for cleanup"}
                  </button>
                </article>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}

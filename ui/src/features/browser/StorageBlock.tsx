import { useMemo } from "react";
import type { CatalogueScanSummary } from "../../native/records";
import { useWindowState } from "../../state/windowState";
import { formatBytes } from "../../ui/format";
import { visibleCatalogueEntries, type CatalogueResult } from "./catalogueResult";
import {
  driveStorageLevel,
  driveStorageSummary,
  duplicateWastePercent,
  NO_STORAGE_ROWS_TEXT,
  storageBarWidths,
  storageRowsFromBreakdown,
  storageRowsFromEntries,
  storageRowWidth,
} from "./storage";

export function StorageBlock({
  summary,
  result,
}: {
  summary: CatalogueScanSummary;
  result: CatalogueResult | null;
}) {
  const { state } = useWindowState();
  const storage = driveStorageSummary(summary.session, summary.indexedBytes, state.mountedDrives);
  const rows = useMemo(
    () =>
      summary.storageBreakdown.length > 0
        ? storageRowsFromBreakdown(summary.storageBreakdown)
        : storageRowsFromEntries(result ? visibleCatalogueEntries(result) : []),
    [summary, result],
  );
  const waste = summary.duplicateSummary.duplicateWastedBytes;
  const bars = storage ? storageBarWidths(storage) : null;
  return (
    <section className="storage-block" aria-label="Storage">
      {storage && bars && (
        <>
          <div className="storage-usage-bar">
            <span
              className={`storage-used is-${driveStorageLevel(storage)}`}
              style={{ width: `${bars.used}%` }}
            />
            <span className="storage-free" style={{ width: `${bars.free}%` }} />
          </div>
          <p className="storage-usage-text">
            <span>{formatBytes(storage.usedBytes)} used</span>{" "}
            <span>{formatBytes(storage.availableBytes)} available</span>
          </p>
        </>
      )}
      <dl className="storage-facts">
        <div>
          <dt>Indexed files</dt>
          <dd>{formatBytes(summary.indexedBytes)}</dd>
        </div>
      </dl>
      {rows.length > 0 ? (
        <>
          <div className="storage-category-bar" aria-hidden="true">
            {rows.map((row) => (
              <span
                key={row.key}
                style={{ width: `${storageRowWidth(row)}%`, background: row.color }}
              />
            ))}
          </div>
          <ul className="storage-rows">
            {rows.map((row) => (
              <li key={row.key}>
                <span className="storage-swatch" style={{ background: row.color }} />
                <span className="storage-row-label">{row.label}</span>
                <span>{formatBytes(row.bytes)}</span>
                <span>{row.percent.toFixed(0)}%</span>
              </li>
            ))}
            {waste > 0 && (
              <li className="storage-waste">
                <span className="storage-row-label">Likely duplicate waste</span>
                <span>{formatBytes(waste)}</span>
                <span>
                  {duplicateWastePercent(waste, storage, summary.indexedBytes).toFixed(1)}%
                </span>
              </li>
            )}
          </ul>
        </>
      ) : (
        <p className="storage-empty">{NO_STORAGE_ROWS_TEXT}</p>
      )}
    </section>
  );
}

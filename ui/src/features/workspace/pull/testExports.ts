// Exports of the workspace's catalogue for the pull's unit tests.
import type { WorkspaceExport, WorkspaceExportFile } from "./exportRecords";

export const file = (
  path: string,
  fields: Partial<WorkspaceExportFile> = {},
): WorkspaceExportFile => ({
  path,
  name: path.split("/").pop()!,
  kind: "file",
  size: 0,
  ...fields,
});

export const folder = (path: string, size = 0) => file(path, { kind: "folder", size });

export interface ExportFields {
  scan?: Partial<WorkspaceExport["scan"]>;
  drive?: Partial<WorkspaceExport["drive"]>;
  files?: WorkspaceExportFile[];
  ownedByCurrentUser?: unknown;
}

/** Another member's export of one file, listed as one, unless told otherwise. */
export function workspaceExport(fields: ExportFields = {}): WorkspaceExport {
  const files = fields.files ?? [file("a.jpg", { size: 10 })];
  return {
    scan: {
      _id: "s1",
      completedAt: Date.UTC(2026, 2, 1, 10),
      startedAt: Date.UTC(2026, 2, 1, 9),
      rootPath: "/Volumes/Field",
      fileCount: files.length,
      folderCount: 0,
      ...fields.scan,
    },
    drive: { _id: "d1", name: "Field", ...fields.drive },
    files,
    ownedByCurrentUser: fields.ownedByCurrentUser ?? false,
  };
}

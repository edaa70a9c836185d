// The workspace's part in describing and deleting a drive. The workspace client and the scan
// upload plug in here; until then no upload runs (nothing to stop) and no client answers.
import type { CloudDriveMetadata } from "./driveDetails";

export const cloudDriveSteps: {
  isSyncRunning: (scanId: string) => boolean;
  abortCloudSyncs: (scanIds: readonly string[]) => Promise<boolean>;
  updateCloudDriveMetadata:
    ((token: string, details: CloudDriveMetadata) => Promise<{ status?: string | null }>) | null;
  deleteCloudDrive: ((token: string, driveIdentifier: string) => Promise<unknown>) | null;
} = {
  isSyncRunning: () => false,
  abortCloudSyncs: async () => true,
  updateCloudDriveMetadata: null,
  deleteCloudDrive: null,
};

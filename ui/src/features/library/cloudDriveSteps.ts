// The workspace's part in describing and deleting a drive: the service calls, and stopping the
// drive's own uploads before it goes.
import { readDeviceId } from "../../state/settings";
import { createCloudClient } from "../workspace/cloudClient";
import { abortCloudSyncs } from "../workspace/cloudSyncClaims";
import { deleteDriveByIdentifier, updateDriveMetadataByIdentifier } from "../workspace/services";
import type { CloudDriveMetadata } from "./driveDetails";

export const cloudDriveSteps = {
  abortCloudSyncs,
  updateCloudDriveMetadata: (token: string, details: CloudDriveMetadata) =>
    updateDriveMetadataByIdentifier(createCloudClient(token), {
      ...details,
      deviceId: readDeviceId(),
    }),
  deleteCloudDrive: (token: string, driveIdentifier: string) =>
    deleteDriveByIdentifier(createCloudClient(token), { driveIdentifier }),
};

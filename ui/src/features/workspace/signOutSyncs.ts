// Signing out stops every running upload first, as a cancel does, while the token still works:
// the cloud copy is cleaned up rather than left half written. The main window then says why.
import { noteSyncsStoppedBySignOut } from "../../state/signOutNotice";
import { abortAllCloudSyncs } from "./cloudSyncClaims";

export const SIGNED_OUT_SYNC_LINE = "Sync stopped: you signed out. Local scan is still available.";

export async function stopSyncsBeforeSignOut(): Promise<void> {
  if ((await abortAllCloudSyncs()) > 0) noteSyncsStoppedBySignOut();
}

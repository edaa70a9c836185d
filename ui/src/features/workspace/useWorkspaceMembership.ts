// The signed-in account's workspace, asked of the service on each sign-in and each return
// online. Signed out, offline or failing, there is none; a failure leaves one sync line.
import { useEffect, useState } from "react";
import { readDeviceId } from "../../state/settings";
import { useWindowState } from "../../state/windowState";
import { createCloudClient } from "./cloudClient";
import { cloudSyncErrorMessage, logCloudSync } from "./cloudErrors";
import { NO_CLOUD_TOKEN_MESSAGE } from "./cloudToken";
import { workspaceMembership, type WorkspaceMembership } from "./services";
import { useSignIn } from "./signIn";

export function membershipOf(answer: unknown): WorkspaceMembership | null {
  if (typeof answer !== "object" || answer === null) return null;
  const { workspaceId, workspaceName } = answer as Record<string, unknown>;
  if (typeof workspaceId !== "string" || workspaceId === "") return null;
  return { workspaceId, workspaceName: typeof workspaceName === "string" ? workspaceName : "" };
}

export function useWorkspaceMembership(): WorkspaceMembership | null {
  const { isSignedIn, getToken } = useSignIn();
  const { isOnline } = useWindowState().state;
  const [membership, setMembership] = useState<WorkspaceMembership | null>(null);

  useEffect(() => {
    setMembership(null);
    if (!isSignedIn || !isOnline) return;
    let current = true;
    void (async () => {
      try {
        const token = await getToken();
        if (!token) throw new Error(NO_CLOUD_TOKEN_MESSAGE);
        const answer = await workspaceMembership(createCloudClient(token), {
          deviceId: readDeviceId(),
        });
        if (current) setMembership(membershipOf(answer));
      } catch (error) {
        logCloudSync("Workspace membership unavailable", { error: cloudSyncErrorMessage(error) });
      }
    })();
    return () => {
      current = false;
    };
  }, [isSignedIn, isOnline, getToken]);

  return membership;
}

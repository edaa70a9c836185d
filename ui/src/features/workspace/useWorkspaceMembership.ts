// The signed-in account's workspace, asked of the service on each sign-in and each return
// online. Signed out or offline there is none. A failed query is no answer: the window says so
// and asks again (membershipRetry) until one comes.
import { useEffect, useState } from "react";
import { readDeviceId } from "../../state/settings";
import { useWindowState } from "../../state/windowState";
import { createCloudClient } from "./cloudClient";
import { cloudSyncErrorMessage, logCloudSync, SESSION_EXPIRED_MESSAGE } from "./cloudErrors";
import { NO_CLOUD_TOKEN_MESSAGE } from "./cloudToken";
import { MEMBERSHIP_RETRY_DELAY_MS, membershipRetryAt } from "./membershipRetry";
import { workspaceMembership, type WorkspaceMembership } from "./services";
import { useSignIn } from "./signIn";
import { NO_MEMBERSHIP, type WorkspaceMembershipAnswer } from "./workspaceMembershipContext";

export function membershipOf(answer: unknown): WorkspaceMembership | null {
  if (typeof answer !== "object" || answer === null) return null;
  const { workspaceId, workspaceName } = answer as Record<string, unknown>;
  if (typeof workspaceId !== "string" || workspaceId === "") return null;
  return { workspaceId, workspaceName: typeof workspaceName === "string" ? workspaceName : "" };
}

export function useWorkspaceMembership(): WorkspaceMembershipAnswer {
  const { isSignedIn, getToken, endExpiredSession } = useSignIn();
  const { isOnline } = useWindowState().state;
  const [answer, setAnswer] = useState<WorkspaceMembershipAnswer>(NO_MEMBERSHIP);

  useEffect(() => {
    setAnswer(NO_MEMBERSHIP);
    if (!isSignedIn || !isOnline) return;
    let live = true;
    let asking = false;
    let failed = false;
    let lastRetryAt: number | null = null;
    let timer: { at: number; id: ReturnType<typeof setTimeout> } | null = null;

    const ask = async () => {
      asking = true;
      try {
        const token = await getToken();
        if (!token) throw new Error(NO_CLOUD_TOKEN_MESSAGE);
        const given = await workspaceMembership(createCloudClient(token), {
          deviceId: readDeviceId(),
        });
        if (!live) return;
        failed = false;
        setAnswer({ membership: membershipOf(given), isUnreachable: false });
      } catch (error) {
        if (!live) return;
        const message = cloudSyncErrorMessage(error);
        logCloudSync("Workspace membership unavailable", { error: message });
        // A lost session is answered by signing in again, not by asking again.
        if (message === SESSION_EXPIRED_MESSAGE) {
          endExpiredSession();
          return;
        }
        failed = true;
        setAnswer({ membership: null, isUnreachable: true });
        retryFrom(Date.now() + MEMBERSHIP_RETRY_DELAY_MS);
      } finally {
        asking = false;
      }
    };
    const retry = () => {
      timer = null;
      if (!live || !failed || asking) return;
      lastRetryAt = Date.now();
      void ask();
    };
    // One timer, for the earliest retry wished for.
    const retryFrom = (wishedAt: number) => {
      const at = membershipRetryAt(wishedAt, lastRetryAt);
      if (timer && timer.at <= at) return;
      if (timer) clearTimeout(timer.id);
      timer = { at, id: setTimeout(retry, Math.max(0, at - Date.now())) };
    };
    const onFocus = () => {
      if (failed && !asking) retryFrom(Date.now());
    };
    window.addEventListener("focus", onFocus);
    void ask();
    return () => {
      live = false;
      if (timer) clearTimeout(timer.id);
      window.removeEventListener("focus", onFocus);
    };
  }, [isSignedIn, isOnline, getToken, endExpiredSession]);

  return answer;
}

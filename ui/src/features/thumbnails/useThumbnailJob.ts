// The main window's preview jobs: one engine for the window's lifetime, its state mirrored into
// the window state, its events and its 1 s poll while a job is in flight.
import { useMemo, useRef } from "react";
import {
  generateLocalThumbnailsText,
  getLocalThumbnailProgress,
  listLocalThumbnailFailures,
  localThumbnailPing,
  showUserNotification,
} from "../../native/commands";
import { useNativeEvent } from "../../native/events";
import { usePolling } from "../../native/polling";
import type { LocalThumbnailFailure, LocalThumbnailProgress } from "../../native/records";
import { useWindowState } from "../../state/windowState";
import { forgetThumbnailMisses } from "../previews/thumbnailMaps";
import { createThumbnailJobs, type ThumbnailJobs } from "./thumbnailJob";
import { useUserActivity } from "./useUserActivity";

export function useThumbnailJob(
  isMainWindow: boolean,
  rootOf: (scanId: string) => string | null,
): ThumbnailJobs {
  const { state, dispatch, setMessage } = useWindowState();
  const latestRootOf = useRef(rootOf);
  latestRootOf.current = rootOf;
  const jobs = useMemo(
    () =>
      createThumbnailJobs({
        ping: (scanId) => localThumbnailPing({ scanId }),
        generate: (args) => generateLocalThumbnailsText(args),
        listFailures: (scanId, limit) => listLocalThumbnailFailures({ scanId, limit }),
        notify: (title, body) => showUserNotification({ title, body }),
        publish: (job) => dispatch({ type: "setThumbnailJob", job }),
        setMessage: (text) => setMessage(text),
        rootOf: (scanId) => latestRootOf.current(scanId),
        forgetThumbnailMisses,
      }),
    [dispatch, setMessage],
  );

  useNativeEvent<LocalThumbnailProgress>(
    "local-thumbnail-progress",
    (payload) => jobs.progressEvent(payload),
    isMainWindow,
  );
  useNativeEvent<LocalThumbnailFailure>(
    "local-thumbnail-failure",
    (payload) => jobs.failureEvent(payload),
    isMainWindow,
  );
  const activeScanId = state.thumbnailJob.activeScanId;
  usePolling(
    async () => {
      if (activeScanId === null) return;
      const record = await getLocalThumbnailProgress({ scanId: activeScanId });
      if (jobs.state().activeScanId === activeScanId) jobs.pollAnswer(record);
    },
    1000,
    activeScanId !== null,
    "Could not poll local thumbnail progress",
  );
  useUserActivity(isMainWindow);
  return jobs;
}

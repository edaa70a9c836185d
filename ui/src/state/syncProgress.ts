// The shape of a running upload's progress, kept in window state.

export type SyncStage = "metadata" | "duplicates" | "complete" | "thumbnails" | "cleanup";

export interface SyncProgress {
  stage: SyncStage;
  detail: string;
  total: number;
  uploaded: number;
  totalBytes?: number;
  uploadedBytes?: number;
  failed?: number;
  reused?: number;
  retries?: number;
  skipped?: number;
  ratePerSecond?: number;
  estimatedRemainingSeconds?: number;
}

// The account's workspace, asked of the service once per window and read by its views.
import { createContext, useContext } from "react";
import type { WorkspaceMembership } from "./services";

export interface WorkspaceMembershipAnswer {
  membership: WorkspaceMembership | null;
  /** The last query failed: whether the account has a workspace is not known. */
  isUnreachable: boolean;
}

export const NO_MEMBERSHIP: WorkspaceMembershipAnswer = { membership: null, isUnreachable: false };

export const WorkspaceMembershipContext = createContext<WorkspaceMembershipAnswer>(NO_MEMBERSHIP);

export const useMembership = () => useContext(WorkspaceMembershipContext).membership;
export const useMembershipUnreachable = () => useContext(WorkspaceMembershipContext).isUnreachable;

// The account's workspace, asked of the service once per window and read by its views.
import { createContext, useContext } from "react";
import type { WorkspaceMembership } from "./services";

export const WorkspaceMembershipContext = createContext<WorkspaceMembership | null>(null);

export const useMembership = () => useContext(WorkspaceMembershipContext);

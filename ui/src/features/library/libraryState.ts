// The drive library's share of the main window's state lives with the window state.
export { initialDriveLibraryState, type DriveLibraryState } from "../../state/driveLibraryState";

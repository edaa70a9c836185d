// The window's mode comes from the address the native side opens it with, so it lives with the
// native wrappers; the views keep importing it from here.
export { windowModeFromSearch, type WindowMode } from "./native/windowMode";

import { MainView } from "./features/frame/MainView";
import { MenubarView } from "./features/menubar/MenubarView";
import { SignInProvider } from "./features/workspace/signIn";
import { WindowStateProvider } from "./state/windowState";
import { publishWindowState } from "./testHook";
import type { WindowMode } from "./native/windowMode";

export function App({ mode }: { mode: WindowMode }) {
  if (mode === "menubar") return <MenubarView />;
  return (
    <SignInProvider>
      <WindowStateProvider
        onStateChange={import.meta.env.MODE === "automation" ? publishWindowState : undefined}
      >
        <MainView mode={mode} />
      </WindowStateProvider>
    </SignInProvider>
  );
}

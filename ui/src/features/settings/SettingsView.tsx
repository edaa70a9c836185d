// The Settings view's container; its sections come with the settings themselves.
export function SettingsView({ presentation }: { presentation: "window" | "sheet" }) {
  return (
    <section className="settings-view" data-presentation={presentation} aria-label="Settings" />
  );
}

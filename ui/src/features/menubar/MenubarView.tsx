// The menu-bar window's view; its figures and quick search come with the menu-bar work.
export function MenubarView() {
  return <div className="menubar-view" />;
}

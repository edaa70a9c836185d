import { BrandMark } from "../../ui/BrandMark";
import { useWindowState } from "../../state/windowState";
import { LibrarySourcesNav } from "./LibrarySourcesNav";
import { SidebarResizeHandle } from "./SidebarResizeHandle";

export function Sidebar() {
  const { state } = useWindowState();
  const isLibraryEmpty = state.savedScans.length === 0 && state.mountedDrives.length === 0;
  return (
    <aside className="sidebar" aria-label="Tolvane sources">
      <BrandMark className="sidebar-brand" />
      <LibrarySourcesNav />
      <section className="sidebar-section" aria-label="Library">
        <h2 className="sidebar-section-title">Library</h2>
        {isLibraryEmpty && <p className="sidebar-empty">No drives indexed yet.</p>}
      </section>
      <SidebarResizeHandle />
    </aside>
  );
}

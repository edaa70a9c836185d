import { BrandMark } from "../../ui/BrandMark";
import { LibrarySidebar } from "../library/LibrarySidebar";
import { LibrarySourcesNav } from "./LibrarySourcesNav";
import { SidebarResizeHandle } from "./SidebarResizeHandle";

export function Sidebar() {
  return (
    <aside className="sidebar" aria-label="Tolvane sources">
      <BrandMark className="sidebar-brand" />
      <LibrarySourcesNav />
      <LibrarySidebar />
      <SidebarResizeHandle />
    </aside>
  );
}

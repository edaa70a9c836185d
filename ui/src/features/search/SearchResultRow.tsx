import { driveDisplayName } from "../../state/paths";
import { Icon } from "../../ui/Icon";
import { formatBytesShort } from "../../ui/format";
import { driveMatchContext } from "./driveMatchContext";
import type { LocalSearchResult } from "./searchLocalCatalogue";

/** One hit: what it is, where it lies, and why or how big; a click opens it. */
export function SearchResultRow({
  result,
  query,
  onOpen,
}: {
  result: LocalSearchResult;
  query: string;
  onOpen: (result: LocalSearchResult) => void;
}) {
  const { session } = result;
  const [icon, name, path, detail, trailing] =
    result.kind === "drive"
      ? ([
          "drive",
          driveDisplayName(session),
          session.rootPath,
          driveMatchContext(session, query) ?? "Drive details",
          "Drive",
        ] as const)
      : ([
          result.entry.isDirectory ? "folder" : "file",
          result.entry.fileName,
          result.entry.relativePath,
          driveDisplayName(session),
          result.entry.isDirectory ? "Folder" : formatBytesShort(result.entry.sizeBytes),
        ] as const);
  return (
    <li>
      <button type="button" className="search-result" onClick={() => onOpen(result)}>
        <span className="search-result-icon">
          <Icon name={icon} />
        </span>
        <span className="search-result-text">
          <span className="search-result-name">{name}</span>
          <span className="search-result-path">{path}</span>
        </span>
        <span className="search-result-detail">{detail}</span>
        <span className="search-result-trailing">{trailing}</span>
      </button>
    </li>
  );
}

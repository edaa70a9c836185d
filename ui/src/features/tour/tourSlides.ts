// The welcome tour's six slides, shown once per installation on the first start.

export type TourAccent = "green" | "blue" | "purple" | "amber" | "red" | "teal";

export interface TourFeature {
  accent: TourAccent;
  letter: string;
  title: string;
  description: string;
}

export interface TourSlide {
  eyebrow: string;
  title: string;
  lede: string;
  features: TourFeature[];
  checklist?: string[];
}

const feature = (
  accent: TourAccent,
  letter: string,
  title: string,
  description: string,
): TourFeature => ({ accent, letter, title, description });

export const TOUR_SLIDES: TourSlide[] = [
  {
    eyebrow: "Welcome to Tolvane",
    title: "Keep Every Drive Accounted For",
    lede: "Track connected drives, remember disconnected ones, and find files later without guessing which disk they were on.",
    features: [
      feature(
        "green",
        "L",
        "Live drive status",
        "See mounted drives, capacity, and scan state as soon as they appear.",
      ),
      feature(
        "blue",
        "D",
        "Permanent drive log",
        "Keep a useful catalogue after drives are unplugged.",
      ),
      feature(
        "purple",
        "S",
        "Search while offline",
        "Find indexed files and folders even when a drive is on the shelf.",
      ),
      feature(
        "amber",
        "P",
        "Local by default",
        "Drive metadata and scan indexes stay on this computer unless you export them.",
      ),
    ],
  },
  {
    eyebrow: "Connected and logged",
    title: "A Workflow Built Around Drives",
    lede: "Use the drive library for what is plugged in now, then open saved scans when you need history, details, or search.",
    features: [
      feature(
        "green",
        "C",
        "Connected",
        "Inspect current drives, scan or rescan them, and open details quickly.",
      ),
      feature(
        "blue",
        "L",
        "Logged scans",
        "Browse every remembered drive with metadata, last scan dates, and file indexes.",
      ),
      feature(
        "purple",
        "D",
        "Drive details",
        "Review capacity, indexed storage, skipped items, and likely duplicate files.",
      ),
      feature(
        "red",
        "O",
        "Optional cloud sync",
        "Sign in only when you want to send catalogue metadata to the web dashboard.",
      ),
    ],
  },
  {
    eyebrow: "Indexing",
    title: "Search Without Reconnecting Everything",
    lede: "Tolvane can build searchable indexes for drives you care about, then keep those results available from the main search.",
    features: [
      feature(
        "purple",
        "F",
        "File and folder search",
        "Search names and paths across logged drives from one place.",
      ),
      feature(
        "teal",
        "B",
        "Browse saved trees",
        "Open a drive detail view and explore folders after the drive is disconnected.",
      ),
      feature(
        "amber",
        "R",
        "Rescan when needed",
        "Refresh an index after a drive changes or before archiving it.",
      ),
      feature(
        "blue",
        "T",
        "Drive browser",
        "Open saved folders and switch between list and icon views.",
      ),
    ],
  },
  {
    eyebrow: "Duplicate cleanup",
    title: "Spot Wasted Space Before It Spreads",
    lede: "After a scan, Tolvane can highlight likely duplicate files on that drive and estimate how much space the extra copies may be wasting.",
    features: [
      feature(
        "amber",
        "W",
        "Wastage estimate",
        "See likely duplicate waste alongside the drive storage summary.",
      ),
      feature(
        "purple",
        "G",
        "Grouped matches",
        "Review duplicate candidates grouped by matching file names and sizes.",
      ),
      feature(
        "green",
        "T",
        "Optional Trash cleanup",
        "If you enable it in Settings, Tolvane can help move chosen duplicates to Trash when the drive is mounted.",
      ),
      feature(
        "blue",
        "R",
        "Rescan to confirm",
        "Run a fresh scan later to confirm what actually changed on the drive.",
      ),
    ],
  },
  {
    eyebrow: "Data and settings",
    title: "Private, Predictable Storage",
    lede: "The app is designed around local ownership: metadata is stored on this computer unless you intentionally sync it.",
    features: [
      feature(
        "amber",
        "M",
        "On this computer",
        "Drive logs and searchable indexes are stored locally by default.",
      ),
      feature(
        "red",
        "N",
        "No original uploads",
        "Scans collect file and folder metadata only, not your source media.",
      ),
      feature(
        "red",
        "C",
        "Clear data",
        "Remove drive logs, scan data, search indexes, or saved settings when needed.",
      ),
      feature(
        "green",
        "S",
        "Sync by choice",
        "Cloud sync is explicit and can be skipped for a fully local workflow.",
      ),
    ],
  },
  {
    eyebrow: "Get started",
    title: "Ready for Your First Drive",
    lede: "Connect a drive, choose what to catalogue, and scan it when you want file search and offline browsing.",
    features: [
      feature("blue", "C", "Connect", "Plug in a drive and it will appear in Connected."),
      feature(
        "purple",
        "P",
        "Pick a folder",
        "Select the whole drive or a specific folder to catalogue.",
      ),
      feature("green", "S", "Scan", "Build an index when you need searchable file history."),
      feature(
        "amber",
        "B",
        "Browse later",
        "Search and browse the saved tree even after the drive is unplugged.",
      ),
    ],
    checklist: [
      "Connect one frequently used drive.",
      "Select the drive or folder to catalogue.",
      "Run a scan if you want file search and duplicate checks.",
    ],
  },
];

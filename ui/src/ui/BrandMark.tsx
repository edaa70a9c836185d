// The word-mark drawn in the page, so that its bars and letters take the theme's colours: an
// image file keeps one set of colours whatever the theme.
export function BrandMark({ className }: { className?: string }) {
  const classes = className ? `brand-mark ${className}` : "brand-mark";
  return (
    <svg className={classes} viewBox="0 0 260 48" role="img" aria-label="Tolvane">
      <g className="brand-mark-bars">
        <rect x="2" y="6" width="8" height="36" rx="4" />
        <rect x="13" y="12" width="8" height="30" rx="4" />
        <rect x="24" y="18" width="8" height="24" rx="4" />
        <rect x="35" y="24" width="8" height="18" rx="4" />
        <rect x="46" y="30" width="8" height="12" rx="4" />
      </g>
      <text
        className="brand-mark-name"
        x="66"
        y="38"
        fontFamily="system-ui, sans-serif"
        fontSize="34"
        fontWeight="700"
        letterSpacing="1"
      >
        Tolvane
      </text>
    </svg>
  );
}

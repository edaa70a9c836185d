export function BrandMark({ className }: { className?: string }) {
  return <img className={className} src="/brand/tolvane.svg" alt="Tolvane" draggable={false} />;
}

export function CapacityPlaceholder({ value, note }: { value: string; note: string }) {
  return (
    <div className="drive-capacity is-placeholder">
      <span>{value}</span>
      <span className="drive-capacity-note">{note}</span>
    </div>
  );
}

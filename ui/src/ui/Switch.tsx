// An on/off switch: a button whose checked state is the setting; a click asks for the opposite.
export function Switch({
  checked,
  label,
  disabled = false,
  title,
  onChange,
}: {
  checked: boolean;
  label: string;
  disabled?: boolean;
  title?: string;
  onChange: (checked: boolean) => void;
}) {
  return (
    <button
      type="button"
      className="switch"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      title={title}
      onClick={() => onChange(!checked)}
    >
      <span className="switch-thumb" aria-hidden="true" />
    </button>
  );
}

import { Icon, type IconName } from "../../ui/Icon";

export function MenubarFigure({
  accent,
  icon,
  label,
  value,
}: {
  accent: "green" | "orange" | "blue";
  icon: IconName;
  label: string;
  value: string;
}) {
  return (
    <div className={`menubar-figure is-${accent}`}>
      <Icon name={icon} />
      <strong className="menubar-figure-value">{value}</strong>
      <span className="menubar-figure-label">{label}</span>
    </div>
  );
}

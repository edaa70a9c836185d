import type { ReactNode } from "react";

// One setting: its title and explanation on the left, its control on the right.
export function SettingsRow({
  title,
  text,
  children,
}: {
  title: ReactNode;
  text?: ReactNode;
  children: ReactNode;
}) {
  return (
    <div className="settings-row">
      <div>
        <p className="settings-row-title">{title}</p>
        {text && <p>{text}</p>}
      </div>
      {children}
    </div>
  );
}

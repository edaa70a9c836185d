import { BrandMark } from "../../ui/BrandMark";

export function StartupScreen() {
  return (
    <section className="startup-screen" aria-label="Loading Tolvane">
      <BrandMark className="startup-screen-logo" />
    </section>
  );
}

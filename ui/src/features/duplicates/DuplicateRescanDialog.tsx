export function DuplicateRescanDialog() {
  return (
    <div className="duplicate-trash-backdrop">
      <section
        className="duplicate-trash-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="Rescanning this drive"
      >
        <h2>Rescanning this drive</h2>
        <p>Reading file details again to refresh the duplicate review.</p>
      </section>
    </div>
  );
}

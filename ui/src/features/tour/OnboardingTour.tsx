// The welcome tour, laid over the whole main window. Escape skips it.
import { BrandMark } from "../../ui/BrandMark";
import { DEFAULT_BUTTON, useModalDialog } from "../../ui/useModalDialog";
import "./tour.css";
import { TOUR_SLIDES } from "./tourSlides";
import { LAST_TOUR_STEP, type OnboardingTourControls } from "./useOnboardingTour";

function primaryCaption(step: number): string {
  if (step === 0) return "Start Tour";
  return step === LAST_TOUR_STEP ? "Start Using Tolvane" : "Continue";
}

export function OnboardingTour({ tour }: { tour: OnboardingTourControls }) {
  const { step } = tour;
  const slide = TOUR_SLIDES[step];
  const dialog = useModalDialog({ label: "Welcome tour", onCancel: tour.skip });
  if (!slide) return null;
  return (
    <section {...dialog} className="onboarding-tour">
      <div className="onboarding-tour-panel">
        <header className="onboarding-tour-top">
          <div className="onboarding-tour-brand">
            <BrandMark className="onboarding-tour-logo" />
            <span>First run setup</span>
          </div>
          <ol
            className="onboarding-tour-progress"
            aria-label={`Step ${step + 1} of ${TOUR_SLIDES.length}`}
          >
            {TOUR_SLIDES.map((s, index) => (
              <li
                key={s.title}
                className={
                  index === step ? "onboarding-tour-marker is-active" : "onboarding-tour-marker"
                }
                aria-current={index === step ? "step" : undefined}
              />
            ))}
          </ol>
        </header>
        <div className="onboarding-tour-content">
          <p className="onboarding-tour-eyebrow">{slide.eyebrow}</p>
          <h2 className="onboarding-tour-title">{slide.title}</h2>
          <p className="onboarding-tour-lede">{slide.lede}</p>
          <ul className="onboarding-tour-features">
            {slide.features.map((feature) => (
              <li key={feature.title} className="onboarding-tour-card">
                <span className={`onboarding-tour-badge is-${feature.accent}`}>
                  {feature.letter}
                </span>
                <strong>{feature.title}</strong>
                <span>{feature.description}</span>
              </li>
            ))}
          </ul>
          {slide.checklist && (
            <div className="onboarding-tour-checklist">
              <h3>Suggested first pass</h3>
              <ul>
                {slide.checklist.map((item) => (
                  <li key={item}>{item}</li>
                ))}
              </ul>
            </div>
          )}
        </div>
        <footer className="onboarding-tour-footer">
          <button type="button" className="onboarding-tour-button" onClick={tour.skip}>
            Skip Tour
          </button>
          <div className="onboarding-tour-actions">
            {step > 0 && (
              <button type="button" className="onboarding-tour-button" onClick={tour.back}>
                Back
              </button>
            )}
            <button
              type="button"
              className="onboarding-tour-button is-primary"
              onClick={tour.forward}
              {...DEFAULT_BUTTON}
            >
              {primaryCaption(step)}
            </button>
          </div>
        </footer>
      </div>
    </section>
  );
}

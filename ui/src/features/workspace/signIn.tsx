// The sign-in around the main and Settings views. The release bundle carries the hosted
// provider, the automation bundle the local stand-in's sign-in: each build drops the other.
import type { ReactNode } from "react";
import { hostedSettings, signInKindFor } from "../../state/hostedSettings";
import { LocalSignInProvider } from "./LocalSignInProvider";
import { ProviderSignIn } from "./ProviderSignIn";
import { NO_SIGN_IN, SignInContext } from "./signInContext";

export { useSignIn, type SignIn } from "./signInContext";

export function SignInProvider({ children }: { children: ReactNode }) {
  const isAutomation = import.meta.env.MODE === "automation";
  const kind = signInKindFor(hostedSettings, isAutomation);
  let body: ReactNode;
  if (isAutomation && kind === "local") {
    body = (
      <LocalSignInProvider address={hostedSettings.workspaceUrl}>{children}</LocalSignInProvider>
    );
  } else if (!isAutomation && kind === "provider") {
    body = <ProviderSignIn publishableKey={hostedSettings.signInKey}>{children}</ProviderSignIn>;
  } else {
    body = <SignInContext.Provider value={NO_SIGN_IN}>{children}</SignInContext.Provider>;
  }
  return (
    <div className="sign-in-slot" data-sign-in={kind}>
      {body}
    </div>
  );
}

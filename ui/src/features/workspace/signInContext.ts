// What the views know of the sign-in, whichever kind serves it: the hosted provider (release),
// the local stand-in's sign-in (automation) or none (no service configured: loaded and signed
// out, every cloud action off).
import { createContext, useContext, type ReactNode } from "react";
import type { SignInKind } from "../../state/hostedSettings";

export interface SignIn {
  kind: SignInKind;
  isLoaded: boolean;
  isSignedIn: boolean;
  openSignIn: () => void;
  /** Stops every running upload, then signs out. */
  signOut: () => Promise<void>;
  /** The service no longer takes the session: it is cleared as a sign-out clears it. */
  endExpiredSession: () => void;
  /** The token for the workspace service (template "convex"), or null when signed out. */
  getToken: () => Promise<string | null>;
  /** The account button (profile, sign out) shown in Settings while signed in. */
  accountButton: ReactNode;
}

export const NO_SIGN_IN: SignIn = {
  kind: "none",
  isLoaded: true,
  isSignedIn: false,
  openSignIn: () => {},
  signOut: async () => {},
  endExpiredSession: () => {},
  getToken: async () => null,
  accountButton: null,
};

export const SignInContext = createContext<SignIn>(NO_SIGN_IN);

export function useSignIn(): SignIn {
  return useContext(SignInContext);
}

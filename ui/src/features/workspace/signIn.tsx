// The sign-in slot around the main and Settings views. The hosted sign-in service plugs in
// here; without one configured the slot is loaded and signed out, so every cloud action stays
// off and the rest of the interface works as it does offline.
import { createContext, useContext, type ReactNode } from "react";

export interface SignIn {
  kind: "none";
  isLoaded: boolean;
  isSignedIn: boolean;
  openSignIn: () => void;
  signOut: () => Promise<void>;
  getToken: () => Promise<string | null>;
}

const NO_PROVIDER: SignIn = {
  kind: "none",
  isLoaded: true,
  isSignedIn: false,
  openSignIn: () => {},
  signOut: async () => {},
  getToken: async () => null,
};

const SignInContext = createContext<SignIn>(NO_PROVIDER);

export function SignInProvider({ children }: { children: ReactNode }) {
  return (
    <SignInContext.Provider value={NO_PROVIDER}>
      <div className="sign-in-slot" data-sign-in={NO_PROVIDER.kind}>
        {children}
      </div>
    </SignInContext.Provider>
  );
}

export function useSignIn(): SignIn {
  return useContext(SignInContext);
}

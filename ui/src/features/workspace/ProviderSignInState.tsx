// The provider's session as the views see it; tokens for the workspace service come from its
// template "convex".
import { UserButton, useAuth, useClerk } from "@clerk/react";
import { useMemo, type ReactNode } from "react";
import { SignInContext, type SignIn } from "./signInContext";
import { stopSyncsBeforeSignOut } from "./signOutSyncs";

export function ProviderSignInState({ children }: { children: ReactNode }) {
  const { isLoaded, isSignedIn, getToken, signOut } = useAuth();
  const clerk = useClerk();
  const value = useMemo<SignIn>(
    () => ({
      kind: "provider",
      isLoaded,
      isSignedIn: isLoaded && isSignedIn === true,
      openSignIn: () => clerk.openSignIn(),
      signOut: async () => {
        await stopSyncsBeforeSignOut();
        await signOut();
      },
      endExpiredSession: () => void signOut(),
      getToken: () => getToken({ template: "convex" }),
      accountButton: <UserButton />,
    }),
    [isLoaded, isSignedIn, getToken, signOut, clerk],
  );
  return <SignInContext.Provider value={value}>{children}</SignInContext.Provider>;
}

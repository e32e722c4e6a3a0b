import type { ReactNode } from "react";

// The title bar of a full screen, with room for buttons at its right.
export function PageHeader({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <header className="page-header">
      <h1 className="page-title">{title}</h1>
      {children}
    </header>
  );
}
